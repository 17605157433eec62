; INVOICE: invoice entry. The customer by number, the VAT rate, then up to eight lines of
; description, quantity and price; each line's amount and the invoice's net amount, VAT
; and total are worked out with the decimal statements as the lines are entered, in the
; country's decimal separator. A saved invoice takes the next number from CONTROL.DAT and
; goes to INVOICE.DAT, its key (customer and invoice number) to INVOICE.IDX.

%include "ledger.inc"
%include "records.inc"
%include "amounts.inc"

MODULE

  CUSTOMER_FILES
  INVOICE_FILES
  CONTROL_FILE

  SCREEN_TEXT FORM, 25
    BAR_ROW " LEDGER   Invoice"
    ROW
    ROW "  Customer  ", ALT_ON, "      ", ALT_OFF
    ROW "  Invoice                 Date"
    ROW "  VAT rate  ", ALT_ON, "      ", ALT_OFF, " %"
    ROW
    ROW "   #  Description                Quantity        Price          Amount"
  %assign digit '1'
  %rep 8
    ROW "   ", digit, " ", ALT_ON, "                        ", ALT_OFF, " ", ALT_ON, "        ", \
        ALT_OFF, " ", ALT_ON, "          ", ALT_OFF
    %assign digit digit + 1
  %endrep
    ROW
    ROW "                                            Net amount"
    ROW "                                            VAT"
    ROW "                                           ", BRIGHT_ON, "Total", BRIGHT_OFF
  END_SCREEN_TEXT

  %define FORM_AT(c, r) (FORM + 80 * (r) + (c))
  %define FIRST_LINE_ROW  7
  %define LINE_COUNT      8
  %define DESC_COLUMN     6
  %define QTY_COLUMN      33
  %define PRICE_COLUMN    44

  SCREEN_VAR I_CUST, 13, 2, CUSTOMER_NUMBER_LENGTH, DESC_NUMERIC
  SCREEN_VAR I_CNAME, 22, 2, CUSTOMER_NAME_LENGTH
  SCREEN_VAR I_NO, 13, 3, INVOICE_NUMBER_LENGTH
  SCREEN_VAR I_DATE, 31, 3, 10
  SCREEN_VAR I_RATE, 13, 4, 6, DESC_NUMERIC + 2
  TEXT_VAR RATE_BEFORE, 6
  ; The lines' fields: their row comes from an index register.
  SCREEN_VAR L_DESC, DESC_COLUMN, 0, DESCRIPTION_LENGTH
  SCREEN_VAR L_QTY, QTY_COLUMN, 0, 8, DESC_NUMERIC + 2
  SCREEN_VAR L_PRICE, PRICE_COLUMN, 0, 10, DESC_NUMERIC + 2
  SCREEN_VAR L_AMOUNT, 56, 0, 14, DESC_NUMERIC + 2
  SCREEN_VAR S_NET, 56, 16, 14, DESC_NUMERIC + 2
  SCREEN_VAR S_VAT, 56, 17, 14, DESC_NUMERIC + 2
  SCREEN_VAR S_TOTAL, 56, 18, 14, DESC_NUMERIC + 2

  TEXT_VAR K_NUM, CUSTOMER_NUMBER_LENGTH
  TEXT_VAR C_STATUS, 1
  TEXT_VAR C_NUM, CUSTOMER_NUMBER_LENGTH
  NUMBER_VAR NEXT_NO, INVOICE_NUMBER_LENGTH, 0
  NUMBER_VAR CONTROL_NO, INVOICE_NUMBER_LENGTH, 0
  TEXT_VAR WALK_KEY, INVOICE_KEY_LENGTH
  TEXT_VAR PEEK, 1
  DESCRIPTOR WALK_NO, 0, WALK_KEY.text + CUSTOMER_NUMBER_LENGTH, INVOICE_NUMBER_LENGTH
  NUMBER_VAR INV_NO, INVOICE_NUMBER_LENGTH, 0
  TEXT_VAR INV_KEY, INVOICE_KEY_LENGTH
  DESCRIPTOR KEY_CUST, 0, INV_KEY.text, CUSTOMER_NUMBER_LENGTH
  DESCRIPTOR KEY_NO, 0, INV_KEY.text + CUSTOMER_NUMBER_LENGTH, INVOICE_NUMBER_LENGTH
  TEXT_VAR DATE8, 8
  TEXT_VAR LINE_NO, 2
  NUMBER_VAR RATE_C, RATE_LENGTH, 0
  NUMBER_VAR NET_C, CENTS_LENGTH, 0
  NUMBER_VAR VAT_C, CENTS_LENGTH, 0
  NUMBER_VAR TOTAL_C, CENTS_LENGTH, 0
  NUMBER_VAR QTY_C, QUANTITY_LENGTH, 0
  NUMBER_VAR PRICE_C, PRICE_LENGTH, 0
  NUMBER_VAR AMOUNT_C, CENTS_LENGTH, 0
  NUMBER_VAR PRODUCT, 20, 4                     ; quantity times price
  NUMBER_VAR VAT_WORK, 20, 6                    ; net times rate, per cent
  AMOUNT_WORK_VARS

lines_ended:   db 0                             ; End was pressed in a line
lines_used:    db 0                             ; lines up to the last one not empty

CODE
  LEDGER_START FORM
  mov word [error_resume], customer
  AMOUNT_CONSTANTS
  OPEN_DATA CUST, missing_file
  OPEN_DATA CUSTNUM, missing_file
  OPEN_DATA INV, missing_file
  OPEN_DATA INVIDX, missing_file
  OPEN_DATA CONTROL, missing_file
  NUM_MOVE var(I_RATE), "20"

new_invoice:
  SAY "Whose invoice? Type the customer's number."
next_invoice:                         ; the message line is left as it is
  call clear_lines
  TEXT_MOVE var(I_CUST), " "
  TEXT_MOVE var(I_CNAME), " "
  call date_text
  TEXT_MOVE var(I_DATE), var(DATEV)
  call read_next_number
  TEXT_MOVE var(I_NO), var(NEXT_NO)

customer:
  LOCK_CONTROL CONTROL, 0          ; a save cut short by an error leaves CONTROL.DAT shared
  call reset_lengths
  SAY_KEYS " Type the number and press Enter   Enter alone: back to the menu"
  INPUT var(I_CUST)
  SCREEN_REFRESH
  NUM_COMPARE var(I_CUST), "0"
  ja .look
  jmp leave
.look:
  TEXT_MOVE var(K_NUM), var(I_CUST)
  SET_LENGTH var(C_STATUS), 1
  SET_LENGTH var(C_NUM), CUSTOMER_NUMBER_LENGTH
  FIND_KEY CUSTNUM, var(K_NUM), READ, var(C_STATUS), var(C_NUM), var(I_CNAME), LINE_END
  jz .rate
  TEXT_MOVE var(I_CNAME), " "
  SAY highlight, " There is no such customer: look for the number with F1 in the menu. "
  call bell
  jmp customer
.rate:
  call reset_lengths
  TEXT_MOVE var(RATE_BEFORE), var(I_RATE)
  mov si, RATE_BEFORE.text
  mov cx, 6
  call trimmed
  SAY "The VAT rate of this invoice in per cent; Enter alone keeps ", var(SHOWN), "."
.rate_again:
  SAY_KEYS " Type the rate and press Enter"
  TEXT_MOVE var(I_RATE), " "
  INPUT var(I_RATE)
  SCREEN_REFRESH
  mov si, FORM_AT(13, 4)
  mov cx, 6
  call is_blank
  jne .rate_given
  TEXT_MOVE var(I_RATE), var(RATE_BEFORE)
.rate_given:
  NUM_COMPARE var(I_RATE), "0"
  jb .bad_rate
  NUM_COMPARE var(I_RATE), "100"
  jbe lines
.bad_rate:
  SAY highlight, " The VAT rate is a per cent from 0 to 100. "
  call bell
  jmp .rate_again

; ---------------------------------------------------------------------------------------
; The lines, one INPUT a line: R5 is the line's row.
lines:
  mov byte [lines_ended], 0
  mov word [REGS.R5], FIRST_LINE_ROW
.line:
  call line_number
  SAY "Line ", var(LINE_NO), ": a description, the quantity and the price."
.input:
  SAY_KEYS " Enter next  Shift-Tab back  End: no more lines  Bksp Del: --editing-keys"
  INPUT var(L_DESC, R5), var(L_QTY, R5), var(L_PRICE, R5)
  jz .entered
  mov byte [lines_ended], 1
.entered:
  SCREEN_REFRESH
  call line_amount
  jc .input                           ; too large: the same line again
  call work_out_totals
  cmp byte [lines_ended], 0
  jne finished
  inc word [REGS.R5]
  cmp word [REGS.R5], FIRST_LINE_ROW + LINE_COUNT
  jb .line

finished:
  cmp byte [lines_used], 0
  jne .ask
  SAY highlight, " An invoice needs at least one line. "
  call bell
  jmp lines
.ask:
  SAY "Save the invoice?"
  SAY_KEYS " F2 save   Home change the lines   Esc cancel"
.key:
  call get_key
  cmp al, KEY_ESC
  je .cancel
  cmp al, KEY_ENTER
  je save
  or al, al
  jnz .refused
  cmp ah, SCAN_F2
  je save
  cmp ah, SCAN_HOME
  je lines
  cmp ah, SCAN_UP
  je lines
.refused:
  call bell
  jmp .key
.cancel:
  SAY "The invoice was not saved."
  jmp next_invoice

leave:
  CLOSE_FILE CUST
  CLOSE_FILE CUSTNUM
  CLOSE_FILE INV
  CLOSE_FILE INVIDX
  CLOSE_FILE CONTROL
  GO_TO_MODULE "MENU", 2
  jmp customer

  MISSING_FILE leave

; ---------------------------------------------------------------------------------------
; The invoice is written so that a save cut short at any moment (a kill, a full disk)
; leaves nothing the report counts and uses up no number: its invoice line and its item
; lines go to the end of INVOICE.DAT first, where no key names them yet; the key, added
; last but one, makes the invoice part of the ledger; then CONTROL.DAT moves on. A stop
; between the key and CONTROL.DAT leaves the number in CONTROL.DAT used already, which is
; why the number is taken as the greater of CONTROL.DAT's and the one after the highest
; invoice the index names.
save:
  ; One desk saves at a time: CONTROL.DAT is this desk's alone from the number to its
  ; moving on, so that no number is given twice and an invoice's lines follow each other.
  LOCK_CONTROL CONTROL, 1
  call read_next_number
  TEXT_MOVE var(INV_NO), var(NEXT_NO)
  TEXT_MOVE var(I_NO), var(INV_NO)
  call date_digits
  TO_CENTS RATE_C, I_RATE
  TO_CENTS NET_C, S_NET
  TO_CENTS VAT_C, S_VAT
  TO_CENTS TOTAL_C, S_TOTAL
  APPEND_RECORD INVIDX, \
    INVOICE_RECORD(C_KIND_I, I_CUST, INV_NO, DATE8, RATE_C, NET_C, VAT_C, TOTAL_C), LINE_END
  ; The data file's position of the invoice line, for its key once the lines are written.
  MARK_RECORD INV, MARK_SAVE
  mov word [REGS.R5], FIRST_LINE_ROW
  mov word [REGS.R9], 1
.line:
  call line_is_empty
  je .next
  REG_TO_TEXT R9, var(LINE_NO)
  TO_CENTS QTY_C, L_QTY, R5
  TO_CENTS PRICE_C, L_PRICE, R5
  TO_CENTS AMOUNT_C, L_AMOUNT, R5
  APPEND_RECORD INVIDX, var(C_KIND_L), var(I_CUST), var(INV_NO), var(LINE_NO), \
    var(L_DESC, R5), var(QTY_C), var(PRICE_C), var(AMOUNT_C), LINE_END
.next:
  inc word [REGS.R9]
  inc word [REGS.R5]
  cmp word [REGS.R5], FIRST_LINE_ROW + LINE_COUNT
  jb .line
  ; Back at the invoice line: its key names it.
  MARK_RECORD INV, MARK_RETURN
  SET_LENGTH var(PEEK), 1
  READ_RECORD INV, NOPOS, var(PEEK), LINE_END
  TEXT_MOVE var(KEY_CUST), var(I_CUST)
  TEXT_MOVE var(KEY_NO), var(INV_NO)
  ADD_KEY INVIDX, var(INV_KEY)
  NUM_ADD var(NEXT_NO), "1"
  call read_control
  REWRITE_RECORD CONTROL, NOPOS, var(NEXT_NO), LINE_END
  LOCK_CONTROL CONTROL, 0
  mov si, INV_NO.text
  mov cx, INVOICE_NUMBER_LENGTH
  call trimmed
  SAY "Invoice ", var(SHOWN)
  mov si, FORM_AT(56, 18)
  mov cx, 14
  call trimmed
  DISPLAY " is saved: total ", var(SHOWN), "."
  jmp next_invoice

; ---------------------------------------------------------------------------------------
; NEXT_NO := the number of the next invoice: CONTROL.DAT's, or the one after the highest
; invoice number the index names, if that is greater.
read_next_number:
  call read_control
  TEXT_MOVE var(NEXT_NO), var(CONTROL_NO)
  OPEN_FILE INVIDX                ; before its first entry
.walk:
  FIND_KEY INVIDX, NEXT_ENTRY, var(WALK_KEY)
  jnz .walked                     ; status 80h: the end of the index
  NUM_COMPARE var(WALK_NO), var(NEXT_NO)
  jb .walk
  TEXT_MOVE var(NEXT_NO), var(WALK_NO)
  NUM_ADD var(NEXT_NO), "1"
  jmp .walk
.walked:
  OPEN_FILE INV                   ; the walk's end left INVOICE.DAT at its end (FCB_AT_END)
  ret

; CONTROL_NO := the number in CONTROL.DAT, which is left at its record.
read_control:
  OPEN_FILE CONTROL
  SET_LENGTH var(CONTROL_NO), INVOICE_NUMBER_LENGTH
  READ_RECORD CONTROL, NOPOS, var(CONTROL_NO), LINE_END
  ret

; The amount of the line at row R5, rounded to cents; an empty line gets none. CF set,
; with a message, when it is too large for the invoice.
line_amount:
  call line_is_empty
  jne .work
  TEXT_MOVE var(L_AMOUNT, R5), " "
  clc
  ret
.work:
  NUM_MOVE var(PRODUCT), var(L_QTY, R5)
  NUM_MUL var(PRODUCT), var(L_PRICE, R5)
  ROUND_TO_CENTS PRODUCT
  NUM_COMPARE var(PRODUCT), "999999999"
  ja .too_large
  NUM_COMPARE var(PRODUCT), "-999999999"
  jb .too_large
  NUM_MOVE var(L_AMOUNT, R5), var(PRODUCT)
  clc
  ret
.too_large:
  SAY highlight, " The amount of this line is too large. "
  call bell
  stc
  ret

; The net amount, VAT and total of the lines entered; lines_used := the lines up to the
; last one that is not empty.
work_out_totals:
  NUM_MOVE var(S_NET), "0"
  mov byte [lines_used], 0
  mov word [REGS.R7], FIRST_LINE_ROW
.line:
  push word [REGS.R5]
  mov ax, [REGS.R7]
  mov [REGS.R5], ax
  call line_is_empty
  pop word [REGS.R5]
  je .next
  mov al, [REGS.R7]
  sub al, FIRST_LINE_ROW - 1
  mov [lines_used], al
  NUM_ADD var(S_NET), var(L_AMOUNT, R7)
.next:
  inc word [REGS.R7]
  cmp word [REGS.R7], FIRST_LINE_ROW + LINE_COUNT
  jb .line
  NUM_MOVE var(VAT_WORK), var(S_NET)
  NUM_MUL var(VAT_WORK), var(I_RATE)
  NUM_DIV var(VAT_WORK), "100"
  ROUND_TO_CENTS VAT_WORK
  NUM_MOVE var(S_VAT), var(VAT_WORK)
  NUM_MOVE var(S_TOTAL), var(S_NET)
  NUM_ADD var(S_TOTAL), var(S_VAT)
  ret

; ZF set when the line at row R5 has no description, quantity or price.
line_is_empty:
  mov ax, [REGS.R5]
  mov bl, 80
  mul bl
  add ax, FORM
  mov bx, ax
  lea si, [bx + DESC_COLUMN]
  mov cx, DESCRIPTION_LENGTH
  call is_blank
  jne .done
  lea si, [bx + QTY_COLUMN]
  mov cx, 8
  call is_blank
  jne .done
  lea si, [bx + PRICE_COLUMN]
  mov cx, 10
  call is_blank
.done:
  ret

; LINE_NO := the number of the line at row R5.
line_number:
  mov ax, [REGS.R5]
  sub ax, FIRST_LINE_ROW - 1
  mov [REGS.R9], ax
  REG_TO_TEXT R9, var(LINE_NO)
  ret

clear_lines:
  mov word [REGS.R5], FIRST_LINE_ROW
.line:
  TEXT_MOVE var(L_DESC, R5), " "
  TEXT_MOVE var(L_QTY, R5), " "
  TEXT_MOVE var(L_PRICE, R5), " "
  TEXT_MOVE var(L_AMOUNT, R5), " "
  inc word [REGS.R5]
  cmp word [REGS.R5], FIRST_LINE_ROW + LINE_COUNT
  jb .line
  TEXT_MOVE var(S_NET), " "
  TEXT_MOVE var(S_VAT), " "
  TEXT_MOVE var(S_TOTAL), " "
  mov byte [lines_used], 0
  ret

reset_lengths:
  SET_LENGTH var(I_CNAME), CUSTOMER_NAME_LENGTH
  ret

; DATE8 := today as YYYYMMDD.
date_digits:
  mov ah, 2Ah
  int 21h
  mov di, DATE8.text
  call year_digits
  mov al, dh
  call two_digits
  mov al, dl
  jmp two_digits

DATA
  TEXT_VAR C_KIND_I, 1, "I"
  TEXT_VAR C_KIND_L, 1, "L"
CODE

%include "text_helpers.inc"
  LEDGER_ROUTINES

END_MODULE

; REPORT: the printed customer report. Every customer in number order with the number of
; its invoices and their net amount, VAT and total, a heading on every page and the grand
; total at the end, to the printer.

%include "ledger.inc"
%include "records.inc"
%include "amounts.inc"

MODULE

  CUSTOMER_FILES
  INVOICE_FILES

  SCREEN_TEXT FORM, 25
    BAR_ROW " LEDGER   Customer report"
    ROW
    ROW "  The report lists every customer in number order with the number of its"
    ROW "  invoices and their net amount, VAT and total, and ends with the grand total."
    ROW
    ROW "  Customers a page ", ALT_ON, "   ", ALT_OFF
    ROW
    ROW "  ", BRIGHT_ON, "Enter", BRIGHT_OFF, "  print the report"
    ROW "  ", BRIGHT_ON, "Home", BRIGHT_OFF, "   change the customers a page"
    ROW "  ", BRIGHT_ON, "Esc", BRIGHT_OFF, "    back to the menu"
  END_SCREEN_TEXT

  SCREEN_VAR P_LINES, 20, 5, 3, DESC_NUMERIC
  %define P_LINES_TEXT (FORM + 80 * 5 + 20)
  TEXT_VAR LINES_BEFORE, 3

  TEXT_VAR C_STATUS, 1
  TEXT_VAR C_NUM, CUSTOMER_NUMBER_LENGTH
  TEXT_VAR C_NAME, CUSTOMER_NAME_LENGTH
  TEXT_VAR C_STREET, STREET_LENGTH
  TEXT_VAR C_TOWN, TOWN_LENGTH
  TEXT_VAR C_PHONE, PHONE_LENGTH
  TEXT_VAR K_NUM, CUSTOMER_NUMBER_LENGTH
  TEXT_VAR I_KIND, 1
  TEXT_VAR I_CUST, CUSTOMER_NUMBER_LENGTH
  TEXT_VAR I_NO, INVOICE_NUMBER_LENGTH
  TEXT_VAR I_DATE, 8
  NUMBER_VAR I_RATE, RATE_LENGTH, 0
  NUMBER_VAR I_NET, CENTS_LENGTH, 0
  NUMBER_VAR I_VAT, CENTS_LENGTH, 0
  NUMBER_VAR I_TOTAL, CENTS_LENGTH, 0
  NUMBER_VAR AMOUNT, 20, 2

  ; A customer's sums and the grand sums, wide enough for any file; printed through
  ; PRINTED, which holds what a column of the report can show.
  NUMBER_VAR C_NET, 20, 2
  NUMBER_VAR C_VAT, 20, 2
  NUMBER_VAR C_TOTAL, 20, 2
  NUMBER_VAR G_NET, 20, 2
  NUMBER_VAR G_VAT, 20, 2
  NUMBER_VAR G_TOTAL, 20, 2
  %define AMOUNT_WIDTH 15
  NUMBER_VAR PRINTED_NET, AMOUNT_WIDTH, 2
  NUMBER_VAR PRINTED_VAT, AMOUNT_WIDTH, 2
  NUMBER_VAR PRINTED_TOTAL, AMOUNT_WIDTH, 2
  TEXT_VAR P_COUNT, 4
  TEXT_VAR P_PAGE, 4
  TEXT_VAR P_CUSTOMERS, 5
  TEXT_VAR P_INVOICES, 5
  AMOUNT_WORK_VARS

  ; Registers of the run: R10 lines on this page, R11 the page, R12 the customer's
  ; invoices, R13 the lines a page holds, R14 customers printed, R9 invoices printed.

CODE
  LEDGER_START FORM
  mov word [error_resume], choose
  AMOUNT_CONSTANTS
  NUM_MOVE var(P_LINES), "50"

choose:
  call reset_lengths
  SAY_KEYS " Enter print   Home customers a page   Esc menu"
.key:
  call get_key
  cmp al, KEY_ENTER
  je print_report
  cmp al, KEY_ESC
  je leave
  or al, al
  jnz .refused
  cmp ah, SCAN_HOME
  je lines_per_page
  cmp ah, SCAN_UP
  je lines_per_page
  cmp ah, SCAN_F10
  je leave
.refused:
  call bell
  jmp .key

lines_per_page:
  TEXT_MOVE var(LINES_BEFORE), var(P_LINES)
  mov si, LINES_BEFORE.text
  mov cx, 3
  call trimmed
  SAY "How many customers a page, from 1 to 200? Enter alone keeps ", var(SHOWN), "."
.again:
  SAY_KEYS " Type the number and press Enter"
  TEXT_MOVE var(P_LINES), " "
  INPUT var(P_LINES)
  SCREEN_REFRESH
  mov si, P_LINES_TEXT
  mov cx, 3
  call is_blank
  jne .given
  TEXT_MOVE var(P_LINES), var(LINES_BEFORE)
.given:
  call page_lines
  jnc .taken
  SAY highlight, " The customers a page are a number from 1 to 200. "
  call bell
  jmp .again
.taken:
  SAY "Enter prints the report."
  jmp choose

leave:
  GO_TO_MODULE "MENU", 3
  jmp choose

; R13 := the lines per page; CF set when out of range.
page_lines:
  NUM_COMPARE var(P_LINES), "1"
  jb .bad
  NUM_COMPARE var(P_LINES), "200"
  ja .bad
  REG_FROM_TEXT R13, var(P_LINES)
  clc
  ret
.bad:
  stc
  ret

  MISSING_FILE choose

; ---------------------------------------------------------------------------------------
print_report:
  call page_lines
  jc lines_per_page
  OPEN_DATA CUST, missing_file        ; opening the index puts it before its first key
  OPEN_DATA CUSTNUM, missing_file
  OPEN_DATA INV, missing_file
  OPEN_DATA INVIDX, missing_file
  SAY "Printing ..."
  call date_text
  REG_MOVE R11, 0
  REG_MOVE R14, 0
  REG_MOVE R9, 0
  NUM_MOVE var(G_NET), "0"
  NUM_MOVE var(G_VAT), "0"
  NUM_MOVE var(G_TOTAL), "0"
  call page_heading

.customer:
  FIND_KEY CUSTNUM, NEXT_ENTRY, READ, \
    CUSTOMER_RECORD(C_STATUS, C_NUM, C_NAME, C_STREET, C_TOWN, C_PHONE), LINE_END
  jnz .all_printed
  call reset_lengths
  NUM_MOVE var(C_NET), "0"
  NUM_MOVE var(C_VAT), "0"
  NUM_MOVE var(C_TOTAL), "0"
  REG_MOVE R12, 0
  ; The customer's invoices: the keys that begin with its number.
  TEXT_MOVE var(K_NUM), var(C_NUM)
  FIND_KEY INVIDX, var(K_NUM), READ, \
    INVOICE_RECORD(I_KIND, I_CUST, I_NO, I_DATE, I_RATE, I_NET, I_VAT, I_TOTAL), LINE_END
.invoice:
  jnz .invoices_added
  call reset_lengths
  TEXT_COMPARE var(I_CUST), var(C_NUM)
  jne .invoices_added
  FROM_CENTS AMOUNT, I_NET
  NUM_ADD var(C_NET), var(AMOUNT)
  FROM_CENTS AMOUNT, I_VAT
  NUM_ADD var(C_VAT), var(AMOUNT)
  FROM_CENTS AMOUNT, I_TOTAL
  NUM_ADD var(C_TOTAL), var(AMOUNT)
  REG_ADD R12, 1
  FIND_KEY INVIDX, NEXT_ENTRY, READ, \
    INVOICE_RECORD(I_KIND, I_CUST, I_NO, I_DATE, I_RATE, I_NET, I_VAT, I_TOTAL), LINE_END
  jmp .invoice
.invoices_added:
  REG_COMPARE R10, R13
  jb .same_page
  call page_heading
.same_page:
  REG_TO_TEXT R12, var(P_COUNT)
  call printed_amounts
  PRINT var(C_NUM), column(7), var(C_NAME), column(31), var(P_COUNT), column(35), \
        var(PRINTED_NET), column(50), var(PRINTED_VAT), column(65), var(PRINTED_TOTAL)
  REG_ADD R10, 1
  REG_ADD R14, 1
  REG_ADD R9, R12
  NUM_ADD var(G_NET), var(C_NET)
  NUM_ADD var(G_VAT), var(C_VAT)
  NUM_ADD var(G_TOTAL), var(C_TOTAL)
  DISPLAY at(2, 12), "Printed customer ", var(C_NUM), clear_line
  jmp .customer

.all_printed:
  call reset_lengths
  NUM_MOVE var(C_NET), var(G_NET)
  NUM_MOVE var(C_VAT), var(G_VAT)
  NUM_MOVE var(C_TOTAL), var(G_TOTAL)
  call printed_amounts
  REG_TO_TEXT R14, var(P_CUSTOMERS)
  REG_TO_TEXT R9, var(P_INVOICES)
  PRINT "------ ------------------------ --- -------------- -------------- --------------"
  mov si, P_CUSTOMERS.text
  mov cx, 5
  call trimmed
  PRINT "Total, customers: ", var(SHOWN), column(30), var(P_INVOICES), \
        column(35), var(PRINTED_NET), column(50), var(PRINTED_VAT), column(65), \
        var(PRINTED_TOTAL)
  PRINT new_page
  CLOSE_FILE CUST
  CLOSE_FILE CUSTNUM
  CLOSE_FILE INV
  CLOSE_FILE INVIDX
  mov si, P_CUSTOMERS.text
  mov cx, 5
  call trimmed
  DISPLAY at(2, 12), "Printed: customers ", var(SHOWN), clear_line
  mov si, P_INVOICES.text
  mov cx, 5
  call trimmed
  DISPLAY ", invoices ", var(SHOWN)
  mov si, P_PAGE.text
  mov cx, 4
  call trimmed
  DISPLAY ", pages ", var(SHOWN), "."
  SAY "The report is printed."
  jmp choose

; A heading at the top of each page; pages after the first start with a form feed.
page_heading:
  REG_ADD R11, 1
  REG_TO_TEXT R11, var(P_PAGE)
  REG_COMPARE R11, 1
  je .first
  PRINT new_page, "LEDGER   Customers and their invoices", column(52), var(DATEV), \
        column(68), "Page ", var(P_PAGE)
  jmp .columns
.first:
  PRINT "LEDGER   Customers and their invoices", column(52), var(DATEV), column(68), \
        "Page ", var(P_PAGE)
.columns:
  PRINT
  PRINT "Number Name                    Inv.            Net            VAT          Total"
  PRINT "------ ------------------------ --- -------------- -------------- --------------"
  REG_MOVE R10, 0
  ret

; PRINTED_NET, PRINTED_VAT and PRINTED_TOTAL := C_NET, C_VAT and C_TOTAL, or a column of
; "#" for a sum too large for the column. The jump follows amount_fits directly: a
; statement in between sets CF for a negative amount.
%macro PRINTED_AMOUNT 2
  NUM_MOVE var(AMOUNT), var(%2)
  NUM_MOVE var(%1), var(AMOUNT)
  call amount_fits
  jnc %%fits
  TEXT_MOVE var(%1), "###############"
%%fits:
%endmacro
printed_amounts:
  PRINTED_AMOUNT PRINTED_NET, C_NET
  PRINTED_AMOUNT PRINTED_VAT, C_VAT
  PRINTED_AMOUNT PRINTED_TOTAL, C_TOTAL
  ret

; CF set when AMOUNT has more integer places than a column shows.
amount_fits:
  NUM_COMPARE var(AMOUNT), "999999999999"
  ja .too_large
  NUM_COMPARE var(AMOUNT), "-99999999999"
  jb .too_large
  clc
  ret
.too_large:
  stc
  ret

reset_lengths:
  SET_LENGTH var(C_STATUS), 1
  SET_LENGTH var(C_NUM), CUSTOMER_NUMBER_LENGTH
  SET_LENGTH var(C_NAME), CUSTOMER_NAME_LENGTH
  SET_LENGTH var(C_STREET), STREET_LENGTH
  SET_LENGTH var(C_TOWN), TOWN_LENGTH
  SET_LENGTH var(C_PHONE), PHONE_LENGTH
  SET_LENGTH var(I_KIND), 1
  SET_LENGTH var(I_CUST), CUSTOMER_NUMBER_LENGTH
  SET_LENGTH var(I_NO), INVOICE_NUMBER_LENGTH
  SET_LENGTH var(I_DATE), 8
  SET_LENGTH var(I_RATE), RATE_LENGTH
  SET_LENGTH var(I_NET), CENTS_LENGTH
  SET_LENGTH var(I_VAT), CENTS_LENGTH
  SET_LENGTH var(I_TOTAL), CENTS_LENGTH
  ret

%include "text_helpers.inc"
  LEDGER_ROUTINES

END_MODULE

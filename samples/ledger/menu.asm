; MENU: the main menu. A bar over the chosen line, moved with the arrow keys and taken
; with Enter; the function keys choose a line at once. The date and time are on the
; title bar. F10 ends the application.

%include "ledger.inc"

MODULE

  SCREEN_TEXT FORM, 25
    BAR_ROW " LEDGER   Customers and invoices"
    ROW
    ROW
    ROW "        ", BRIGHT_ON, "Main menu", BRIGHT_OFF
    ROW
    ROW "          F1   Customers          add, find, change and delete customers"
    ROW
    ROW "          F2   Invoices           write an invoice for a customer"
    ROW
    ROW "          F3   Report             print the customers with their invoice totals"
    ROW
    ROW "          F10  Quit               end the application"
  END_SCREEN_TEXT

  %define FIRST_ROW  5              ; the row of the first line; one line every 2 rows
  %define LINES      4
  %define QUIT_LINE  4
  SCREEN_VAR BAR, 8, 0, 26          ; the bar: its row comes from R5

line:  db 1                          ; the line under the bar, 1 to LINES

CODE
  LEDGER_START FORM
  SAY_KEYS ` \x18 \x19 move the bar   Enter choose   F1 F2 F3 jump   F10 quit`
  mov word [error_resume], choose
  mov al, [HANDOFF_ITEM]
  cmp al, 1
  jb .first
  cmp al, LINES
  jbe .line_known
.first:
  mov al, 1
.line_known:
  mov [line], al
  cmp byte [HANDOFF_MARK], 'M'
  jne .no_message
  mov byte [HANDOFF_MARK], 0
  SAY var(HANDOFF_MSG)
.no_message:
  call bar_on

choose:
  call get_key
  or al, al
  jnz .character
  mov al, 1
  cmp ah, SCAN_F1
  je jump_to
  mov al, 2
  cmp ah, SCAN_F2
  je jump_to
  mov al, 3
  cmp ah, SCAN_F3
  je jump_to
  mov al, QUIT_LINE
  cmp ah, SCAN_F10
  je jump_to
  cmp ah, SCAN_UP
  je .up
  cmp ah, SCAN_DOWN
  je .down
.refused:
  call bell
  jmp choose
.character:
  cmp al, KEY_ENTER
  jne .refused
  jmp take_line
.up:
  call bar_off
  dec byte [line]
  jnz .moved
  mov byte [line], LINES
  jmp .moved
.down:
  call bar_off
  inc byte [line]
  cmp byte [line], LINES
  jbe .moved
  mov byte [line], 1
.moved:
  call bar_on
  jmp choose

; A function key: the bar moves to its line (AL) first, then the line is taken.
jump_to:
  push ax
  call bar_off
  pop ax
  mov [line], al
  call bar_on

take_line:
  SAY clear_line
  mov al, [line]
  cmp al, 1
  je .customers
  cmp al, 2
  je .invoices
  cmp al, 3
  je .report
  EXIT
.customers:
  GO_TO_MODULE "CUSTOMER", 1
  jmp choose
.invoices:
  GO_TO_MODULE "INVOICE", 2
  jmp choose
.report:
  GO_TO_MODULE "REPORT", 3
  jmp choose

bar_on:
  call bar_row
  TEXT_MARK var(BAR, R5), MARK_REVERSE
  ret

bar_off:
  call bar_row
  TEXT_MARK var(BAR, R5), MARK_PLAIN
  ret

; R5 := the screen row of the line under the bar.
bar_row:
  mov al, [line]
  dec al
  shl al, 1
  add al, FIRST_ROW
  mov ah, 0
  mov [REGS.R5], ax
  ret

  LEDGER_ROUTINES

END_MODULE

; ADSTART of the text file run: writes OUT.TXT, records with runs of blanks, through
; CREATE_FILE and WRITE_RECORD; then reads HOST.TXT, a text file made on the host, line by
; line onto the screen, and shows what came with the end of the file after "END:".

%include "oly.inc"

MODULE

  REGISTER_TABLE REGS
  DATA_FILE OUT, "OUT.TXT"
  DATA_FILE HOST, "HOST.TXT"
  TEXT_VAR NAME, 10, "Smith"
  NUMBER_VAR AMOUNT, 8, 2, "12.50"
  TEXT_VAR LINE, 60
  SCREEN_TEXT FORM, 25
  END_SCREEN_TEXT

CODE
  USE_REGISTER_TABLE REGS
  SCREEN_DEFINE FORM
  CREATE_FILE OUT, failed
  WRITE_RECORD OUT, NOPOS, "CUSTOMER", var(NAME), var(AMOUNT), LINE_END
  WRITE_RECORD OUT, NOPOS, "A       B", "        ", "C", LINE_END
  WRITE_RECORD OUT, NOPOS, "no blanks", LINE_END
  CLOSE_FILE OUT

  OPEN_FILE HOST, failed
  jc failed                     ; status 80h: not there
  REG_MOVE R3, 0                ; the row
  REG_MOVE R4, 0                ; the column
.next:
  SET_LENGTH var(LINE), 60
  READ_RECORD HOST, NOPOS, var(LINE), LINE_END
  jc .last                      ; status FFh: the end of the file
  call show_line
  REG_ADD R3, 1
  jmp .next
.last:
  DISPLAY at(0, R3), "END:"
  REG_MOVE R4, 4
  call show_line
  mov ah, 08h                   ; the screen is looked at while the module waits for a key
  int 21h
  EXIT

; DISPLAY of LINE at column R4, row R3, unless it is empty.
show_line:
  cmp byte [LINE + 3], 0
  je .empty
  DISPLAY at(R4, R3), var(LINE)
.empty:
  ret

failed:
  DISPLAY at(0, 24), "ERROR"
  mov ah, 08h
  int 21h
  EXIT

END_MODULE

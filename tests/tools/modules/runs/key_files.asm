; ADSTART of the key file run, on CUST.TXT and its index CUST.IDX: appends a customer and
; enters its key, finds one by its key and deletes that key, then opens the index again and
; shows every record in key order, read through the index, one a row.

%include "oly.inc"

MODULE

  REGISTER_TABLE REGS
  DATA_FILE CUST, "CUST.TXT"
  INDEX_FILE CIDX, "CUST.IDX", CUST
  TEXT_VAR LINE, 60
  TEXT_VAR KEY, 3, "BBB"
  SCREEN_TEXT FORM, 25
  END_SCREEN_TEXT

CODE
  USE_REGISTER_TABLE REGS
  SCREEN_DEFINE FORM
  OPEN_FILE CUST, failed
  jc failed                     ; status 80h: not there
  OPEN_FILE CIDX, failed
  jc failed

  APPEND_RECORD CIDX, "DDD.a.new.customer", LINE_END
  ADD_KEY CIDX, "DDD"
  FIND_KEY CIDX, var(KEY)
  jnz failed                    ; status 80h: not found
  DELETE_KEY CIDX, CURRENT_ENTRY
  jnz failed

  OPEN_FILE CIDX, failed        ; before the first entry again
  REG_MOVE R3, 0                ; the row
.next:
  SET_LENGTH var(LINE), 60
  FIND_KEY CIDX, NEXT_ENTRY, READ, var(LINE), LINE_END
  jc .end                       ; status FFh: the end of the index
  DISPLAY at(0, R3), var(LINE)
  REG_ADD R3, 1
  jmp .next
.end:
  DISPLAY at(0, R3), "END"
  mov ah, 08h                   ; the screen is looked at while the module waits for a key
  int 21h
  EXIT

failed:
  DISPLAY at(0, 24), "ERROR"
  mov ah, 08h
  int 21h
  EXIT

END_MODULE

; ADSTART of one desk of the several-desk benchmark. DESK.TXT in its own folder (C:) names
; the kind of the files ("S" shared or "D"), what to do ("R" records, "K" records each
; with its key) and the desk's first and last numbers (six digits each). It appends a
; record for every number to LOG.TXT on D:, the folder the desks share, through its index
; LOG.IDX, and with "K" enters the number as the record's key. Ends with exit status 0, or
; 1 after any error.

%include "oly.inc"

MODULE

  DATA_FILE DESKID, "DESK.TXT"
  DATA_FILE LOG, "LOG.TXT", FCB_NO_TABS, 1
  INDEX_FILE LIDX, "LOG.IDX", LOG, 0, 1
  TEXT_VAR KIND, 1
  TEXT_VAR WORK, 1
  NUMBER_VAR COUNT, 6, 0, "0"
  NUMBER_VAR LAST, 6, 0, "0"
  TEXT_VAR FILLER, 40, "a record of the several-desk benchmark"

DATA
slot_number:   dw 1
slot_text:     db "D:\ "

CODE
  SET_PATH_SLOT slot_number, slot_text
  OPEN_FILE DESKID, failed
  jc failed
  READ_RECORD DESKID, NOPOS, var(KIND), var(WORK), var(COUNT), var(LAST), LINE_END
  mov al, [KIND.text]
  mov [1152h], al               ; new_file_template's kind letter
  OPEN_FILE LOG, failed
  jc failed
  OPEN_FILE LIDX, failed
  jc failed
.next:
  APPEND_RECORD LIDX, var(COUNT), " ", var(FILLER), LINE_END
  cmp byte [WORK.text], 'K'
  jne .counted
  ADD_KEY LIDX, var(COUNT)
.counted:
  NUM_COMPARE var(COUNT), var(LAST)
  jae .done
  NUM_ADD var(COUNT), "1"
  jmp .next
.done:
  CLOSE_ALL_FILES LOG
  EXIT

failed:
  mov ax, 4C01h                 ; ends with exit status 1
  int 21h

END_MODULE

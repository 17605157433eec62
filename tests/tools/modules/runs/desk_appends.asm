; ADSTART of one desk of the several-desk runs. DESK.TXT in its own folder (C:) holds its
; letter, the kind of the files ("D", or "S" for a shared file, which --shared-files
; serves) and what to do: "A" appends 20,000 records "letter number" to LOG.TXT on D:, the
; folder the desks share, through the index LOG.IDX (an empty one, made before), whose
; data file it is; "H" takes LOG.TXT in sole use (LOCK_CONTROL 1), appends one record and
; then holds it, running on for ever. Ends with exit status 0, or 1 after any error (a
; refused open among them).

%include "oly.inc"

MODULE

  DATA_FILE DESKID, "DESK.TXT"
  DATA_FILE LOG, "LOG.TXT", FCB_NO_TABS, 1
  INDEX_FILE LIDX, "LOG.IDX", LOG, 0, 1
  TEXT_VAR DESK, 1
  TEXT_VAR KIND, 1
  TEXT_VAR WORK, 1
  NUMBER_VAR COUNT, 6, 0, "0"

DATA
slot_number:   dw 1
slot_text:     db "D:\ "

CODE
  SET_PATH_SLOT slot_number, slot_text
  OPEN_FILE DESKID, failed
  jc failed
  READ_RECORD DESKID, NOPOS, var(DESK), var(KIND), var(WORK), LINE_END
  mov al, [KIND.text]
  mov [1152h], al               ; new_file_template's kind letter
  OPEN_FILE LOG, failed
  jc failed
  OPEN_FILE LIDX, failed
  jc failed
  cmp byte [WORK.text], 'H'
  je hold
.next:
  NUM_ADD var(COUNT), "1"
  APPEND_RECORD LIDX, var(DESK), var(COUNT), LINE_END
  NUM_COMPARE var(COUNT), "20000"
  jb .next
  CLOSE_ALL_FILES LOG
  EXIT

hold:
  LOCK_CONTROL LOG, 1
  NUM_ADD var(COUNT), "1"
  APPEND_RECORD LIDX, var(DESK), var(COUNT), LINE_END
.for_ever:
  jmp .for_ever

failed:
  mov ax, 4C01h                 ; ends with exit status 1
  int 21h

END_MODULE

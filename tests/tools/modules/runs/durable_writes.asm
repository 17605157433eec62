; ADSTART of the durability run: writes numbered records to LOG.TXT for ever, and after
; each one the number of records written into record 0 of PROGRESS.DAT (a random file that
; must exist), so that whoever stops the program knows which records were complete.

%include "oly.inc"

MODULE

  DATA_FILE LOG, "LOG.TXT"
  RANDOM_FILE PROGRESS, "PROGRESS.DAT"
  NUMBER_VAR COUNT, 7, 0, "0"
  TEXT_VAR FILLER, 44, "of the durability run, with its    blanks"

CODE
  CREATE_FILE LOG, failed
  OPEN_FILE PROGRESS, failed
  jc failed
.next:
  NUM_ADD var(COUNT), "1"
  WRITE_RECORD LOG, NOPOS, "record", var(COUNT), " ", var(FILLER), LINE_END
  WRITE_RECORD PROGRESS, record(0), var(COUNT), LINE_END
  jmp .next

failed:
  mov ax, 4C01h                 ; ends with exit status 1
  int 21h

END_MODULE

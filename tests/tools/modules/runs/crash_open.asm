; ADSTART that opens WORK.TXT and its index WORK.IDX and closes them again, as any program
; that works on them does first. Ends with exit status 0, or 1 when a file does not open.

%include "oly.inc"

MODULE

  DATA_FILE WORK, "WORK.TXT", FCB_NO_TABS
  INDEX_FILE WIDX, "WORK.IDX", WORK

CODE
  OPEN_FILE WORK, failed
  jc failed
  OPEN_FILE WIDX, failed
  jc failed
  CLOSE_ALL_FILES WORK
  EXIT

failed:
  mov ax, 4C01h
  int 21h

END_MODULE

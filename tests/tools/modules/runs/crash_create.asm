; ADSTART that makes WORK.TXT afresh over the one there and writes one record into it.
; Ends with exit status 0, or 1 after any error.

%include "oly.inc"

MODULE

  DATA_FILE WORK, "WORK.TXT", FCB_NO_TABS

CODE
  CREATE_FILE WORK, failed
  WRITE_RECORD WORK, NOPOS, "MADE AFRESH", LINE_END
  CLOSE_ALL_FILES WORK
  EXIT

failed:
  mov ax, 4C01h
  int 21h

END_MODULE

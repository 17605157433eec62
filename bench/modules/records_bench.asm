; ADSTART of the record benchmark. Run where RECORDS.DAT does not exist, it writes
; 100,000 records of 80 characters into it with WRITE_RECORD; run again where it exists, it
; reads them back with READ_RECORD. Either way it ends with EXIT.

%include "oly.inc"

MODULE

  DATA_FILE RECS, "RECORDS.DAT"
  TEXT_VAR LINE, 80, "0001234 Smith, John A.  12 Main Street   Springfield IL 62701  0000125.50 OPEN 1"

CODE
  OPEN_FILE RECS, failed
  jc write_all                  ; status 80h: not there yet

  mov dx, 4                     ; 4 x 25,000 records (CX and DX outlive a statement)
.read_round:
  mov cx, 25000
.read:
  READ_RECORD RECS, NOPOS, var(LINE), LINE_END
  jc failed                     ; FFh: the file ended early
  loop .read
  dec dx
  jnz .read_round
  EXIT

write_all:
  CREATE_FILE RECS, failed
  mov dx, 4
.write_round:
  mov cx, 25000
.write:
  WRITE_RECORD RECS, NOPOS, var(LINE), LINE_END
  loop .write
  dec dx
  jnz .write_round
  EXIT

failed:
  mov ax, 4C01h                 ; exit status 1
  int 21h

END_MODULE

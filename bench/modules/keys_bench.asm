; ADSTART of the key benchmark. MODE.TXT names what it does, by its first letter:
;   R  appends 20,000 records (numbers 100000-119999) to KEYS.TXT through KEYS.IDX
;   K  appends the same records, each with its number entered as its key (ADD_KEY)
;   F  looks each of those keys up with FIND_KEY and reads its record, in a scattered
;      order (steps of 7,919 around the 20,000 numbers)
; KEYS.TXT (an end mark) and KEYS.IDX (an empty index with 6-byte keys) must be there.
; Ends with exit status 0, or 1 after any error or a key not found.

%include "oly.inc"

MODULE

  DATA_FILE MODE, "MODE.TXT"
  DATA_FILE KEYS, "KEYS.TXT", FCB_NO_TABS
  INDEX_FILE KIDX, "KEYS.IDX", KEYS
  TEXT_VAR WORK, 1
  NUMBER_VAR COUNT, 6, 0, "100000"
  NUMBER_VAR LAST, 6, 0, "119999"
  TEXT_VAR FILLER, 40, "a record of the key benchmark"
  TEXT_VAR LINE, 80

CODE
  OPEN_FILE MODE, failed
  jc failed
  READ_RECORD MODE, NOPOS, var(WORK), LINE_END
  OPEN_FILE KEYS, failed
  jc failed
  OPEN_FILE KIDX, failed
  jc failed
  mov cx, 20000                 ; CX outlives a statement
  cmp byte [WORK.text], 'F'
  je .find
.append:
  APPEND_RECORD KIDX, var(COUNT), " ", var(FILLER), LINE_END
  cmp byte [WORK.text], 'K'
  jne .added
  ADD_KEY KIDX, var(COUNT)
.added:
  NUM_ADD var(COUNT), "1"
  loop .append
  jmp .done
.find:
  FIND_KEY KIDX, var(COUNT), READ, var(LINE), LINE_END
  jnz failed                    ; not found
  NUM_ADD var(COUNT), "7919"
  NUM_COMPARE var(COUNT), var(LAST)
  jbe .next
  NUM_SUB var(COUNT), "20000"
.next:
  loop .find
.done:
  CLOSE_ALL_FILES KEYS
  EXIT

failed:
  mov ax, 4C01h                 ; ends with exit status 1
  int 21h

END_MODULE

; ADSTART of the crash runs, on WORK.TXT and its index WORK.IDX (both made before): appends
; records of 118 characters, so that nearly every other one crosses into the next block,
; enters a key for each in an order that fills the index's leaf block and makes overflow
; blocks and shifts along their chain, deletes every fifth key again, and every third
; time rewrites the record two before in place with another filler of the same length. Ends
; with exit status 0, or 1 after any error.

%include "oly.inc"

MODULE

  DATA_FILE WORK, "WORK.TXT", FCB_NO_TABS  ; a record keeps its length when rewritten
  INDEX_FILE WIDX, "WORK.IDX", WORK
  TEXT_VAR FILLER, 110, "of the crash run: a record long enough to cross from one block into the next one, as records often do."
  TEXT_VAR REWRITTEN, 110, "REWRITTEN IN PLACE: the same length as before, so that the record keeps its place and its key columns."
  TEXT_VAR FIRST, 1

CODE
  OPEN_FILE WORK, failed
  jc failed
  OPEN_FILE WIDX, failed
  jc failed

%assign i 0
%rep 30
  %assign k (i * 17) % 41 + 100
  %defstr number k
  %strcat key "KEY", number
  APPEND_RECORD WIDX, key, " ", var(FILLER), LINE_END
  ADD_KEY WIDX, key
  %if i % 5 == 4
    FIND_KEY WIDX, key
    jnz failed                  ; status 80h: not found
    DELETE_KEY WIDX, CURRENT_ENTRY
    jnz failed
  %endif
  %if i % 3 == 2 && (i - 2) % 5 != 4
    %assign before ((i - 2) * 17) % 41 + 100
    %defstr number_before before
    %strcat key_before "KEY", number_before
    SET_LENGTH var(FIRST), 1
    FIND_KEY WIDX, key_before, READ, var(FIRST), LINE_OPEN
    jnz failed
    REWRITE_RECORD WORK, NOPOS, key_before, " ", var(REWRITTEN), LINE_END
  %endif
  %assign i i + 1
%endrep

  CLOSE_ALL_FILES WORK
  EXIT

failed:
  mov ax, 4C01h                 ; ends with exit status 1
  int 21h

END_MODULE

; ADSTART of the chaining run: loads PART and calls into it, tries a module that does not
; exist, then chains to SECOND by a name held in a variable whose length was cut.

%include "oly.inc"

MODULE

  TEXT_VAR NEXT, 8, "SECONDXY"
  SCREEN_TEXT FORM, 25
    ROW "ADSTART"
  END_SCREEN_TEXT

CODE
  SCREEN_DEFINE FORM
  LOAD_MODULE "PART"
  jnz .part_missing
  call 6000h                  ; PART's code block
.part_missing:
  CHAIN_MODULE "MISSING"
  jnc .chained                ; status 80h: not loaded, carry set
  DISPLAY at(0, 2), "MISSING not found"
.chained:
  SET_LENGTH var(NEXT), 6
  CHAIN_MODULE var(NEXT)
  DISPLAY at(0, 3), "SECOND not found"
  EXIT

END_MODULE

; PART: data and code placed away from ADSTART's; its code is a subroutine.

%include "oly.inc"

MODULE 5000h, 6000h

  TEXT_VAR WORDS, 12, "PART called"

CODE
  DISPLAY at(0, 1), var(WORDS)
  ret

END_MODULE

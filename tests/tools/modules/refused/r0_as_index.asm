; expect: R0 cannot be an index register
%include "oly.inc"
MODULE
  TEXT_VAR NAME, 4
CODE
  DISPLAY var(NAME, R0)
END_MODULE

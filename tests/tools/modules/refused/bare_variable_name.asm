; expect: DISPLAY: NAME is no item here, a variable is written var\(NAME\)
%include "oly.inc"
MODULE
  TEXT_VAR NAME, 4
CODE
  DISPLAY "Name:", NAME
END_MODULE

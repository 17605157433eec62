; expect: DISPLAY belongs in the code block
%include "oly.inc"
MODULE
  DISPLAY "x"
CODE
END_MODULE

; expect: PRINT does not take highlight here
%include "oly.inc"
MODULE
CODE
  PRINT highlight, "x"
END_MODULE

; expect: the data block runs past FDD2h
%include "oly.inc"
MODULE 0FD00h
  TEXT_VAR A, 255
CODE
  EXIT
END_MODULE

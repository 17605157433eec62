; expect: the data block starts below 194Eh
%include "oly.inc"
MODULE 1000h
  TEXT_VAR A, 5
CODE
  EXIT
END_MODULE

; expect: the code block starts below 2F15h
%include "oly.inc"
MODULE module_data_start, 2000h
CODE
  EXIT
END_MODULE

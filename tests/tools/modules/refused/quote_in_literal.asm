; expect: a quoted literal cannot hold a double quote
%include "oly.inc"
MODULE
CODE
  DISPLAY 'say "hi"'
END_MODULE

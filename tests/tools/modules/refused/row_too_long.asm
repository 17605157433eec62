; expect: ROW: more than 80 characters
%include "oly.inc"
MODULE
  SCREEN_TEXT FORM, 1
    ROW "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", BRIGHT_ON, "y"
  END_SCREEN_TEXT
CODE
  EXIT
END_MODULE

; The start module of the hello sample: a form that asks for the visitor's name, then the
; chain to GREET, which greets by that name.

%include "oly.inc"
%include "hello.inc"

MODULE VISITOR_AT              ; the data block starts with the visitor's name

  TEXT_VAR    VISITOR, VISITOR_LENGTH   ; first, so at VISITOR_AT: GREET reads it there
  TEXT_VAR    NEXT, 8, "GREET"
  REGISTER_TABLE REGS

  SCREEN_TEXT FORM, 25
    ROW
    ROW " ", BRIGHT_ON, "KORVANTE sample: hello", BRIGHT_OFF   ; a mark takes a column
    ROW
    ROW "  What is your name?"
    ROW
    ROW "  Name: ", ALT_ON, "                    ", ALT_OFF
    ROW
    ROW "  Type it and press Enter."
  END_SCREEN_TEXT
  SCREEN_VAR  NAME_FIELD, 9, 5, VISITOR_LENGTH   ; the field between the two marks

CODE
  USE_REGISTER_TABLE REGS       ; R0-R15 in our own data, not over the run-time's cells
  SCREEN_DEFINE FORM
ask:
  INPUT       var(NAME_FIELD)
  TEXT_COMPARE var(NAME_FIELD), "                    "
  jnz named
  DISPLAY     at(2, 9), highlight, "Please type a name first."
  jmp ask
named:
  TEXT_MOVE   var(VISITOR), var(NAME_FIELD)
  SET_LENGTH  var(NEXT), 5
  CHAIN_MODULE var(NEXT)        ; GREET takes over for good ...
  DISPLAY     at(2, 9), highlight, "GREET.OLY is missing; press a key."   ; ... unless it is not there
  mov ah, 08h
  int 21h
  EXIT

END_MODULE

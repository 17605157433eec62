; A module whose blocks lie above the usual places and whose DISPLAY names a variable of
; length 0: the fatal report shows ERROR 35, the report number the module keeps, and the
; offset of the DISPLAY in this module's code.

%include "oly.inc"

MODULE 3000h, 4000h

  TEXT_VAR EMPTY, 0

CODE
  mov word [report_number], 42
  DISPLAY at(0, 0), "Working"
  DISPLAY var(EMPTY)
  EXIT

END_MODULE

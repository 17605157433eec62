; expect: READ_RECORD: the list ends with LINE_END or LINE_OPEN
%include "oly.inc"
MODULE
  TEXT_VAR NAME, 4
  DATA_FILE F, "F.DAT"
CODE
  READ_RECORD F, NOPOS, var(NAME)
END_MODULE

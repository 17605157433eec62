; One case per operand form of the macro package; module_macros_test.cpp holds the bytes
; each case must assemble to. Addresses are fixed so that the expected bytes can name them:
; A 2000h (text 2004h), B 2010h, N 2020h, S 2030h, FILE 2040h, RAND 2080h, IDX 20C0h,
; REGS 2100h, FORM 2200h; the code block starts at 3000h.

%include "oly.inc"

MODULE 2000h, 3000h
%include "cases.inc"

DATA
  TEXT_VAR A, 12
CASE "text variable with initial text"
  TEXT_VAR B, 12, "hello"
END_CASE
CASE "numeric variable, right-aligned"
  NUMBER_VAR N, 8, 2, "1.50"
END_CASE
  PAD_TO 2030h
CASE "screen variable with flags"
  SCREEN_VAR S, 5, 3, 10, DESC_NUMERIC | 2 | DESC_AUTO_EXIT
END_CASE
CASE "raw descriptor"
  DESCRIPTOR EMPTY, 0, 1234h, 0
END_CASE
  PAD_TO 2040h
CASE "data file with flags and path slot"
  DATA_FILE FILE, "CUST.DAT", FCB_NO_TABS | FCB_NO_CACHE, 3
END_CASE
  PAD_TO 2080h
  RANDOM_FILE RAND, "R"
  PAD_TO 20C0h
CASE "index file with its data file"
  INDEX_FILE IDX, "CUST.IDX", FILE
END_CASE
  PAD_TO 2100h
CASE "register table with initial values"
  REGISTER_TABLE REGS, 1, 2, 0FFFFh
END_CASE
  PAD_TO 2200h
CASE "screen text rows with marks"
  SCREEN_TEXT FORM, 2
    ROW "Name:", BRIGHT_ON, "x", BRIGHT_OFF, reverse("AB")
  END_SCREEN_TEXT
END_CASE
CASE "data file with its own buffer"
  DATA_FILE OWN, "LOG.TXT", FCB_OWN_BUFFER
END_CASE
CASE "index file keeping its root"
  INDEX_FILE ROOTED, "K", FILE, FCB_RANDOM
END_CASE

CODE
CASE "computed jump"
  JUMP_ON_REGISTER R3, t1, t2, t3
t1:
t2:
t3:
END_CASE
CASE "register table made active"
  USE_REGISTER_TABLE REGS
END_CASE
CASE "value statement, two variables"
  TEXT_MOVE var(A), var(B)
END_CASE
CASE "value statement, index registers"
  TEXT_COMPARE var(A, R3), var(B, R14)
END_CASE
CASE "value statement, literal"
  NUM_ADD var(N), "1.50"
END_CASE
CASE "value statement, literal holding a quote"
  TEXT_MOVE var(A), 'a"b'
END_CASE
CASE "one-operand value statement with parameter"
  TEXT_MARK var(A, R2), 4
END_CASE
CASE "list search with count register only"
  LIST_SEARCH var(A), "BB", R1
END_CASE
CASE "list search with position register"
  LIST_SEARCH var(A), var(B), R1, R2
END_CASE
CASE "register statement, register source"
  REG_SUB R1, R14
END_CASE
CASE "register statement, literal source"
  REG_ADD R1, 7
END_CASE
CASE "register statement, variable"
  REG_FROM_TEXT R1, var(A, R15)
END_CASE
CASE "length statement, register"
  GET_LENGTH var(A), R4
END_CASE
CASE "length statement, literal"
  SET_LENGTH var(A), 7
END_CASE
CASE "statement without operands"
  GET_TIME
END_CASE
CASE "wait"
  WAIT_SECONDS 5
END_CASE
CASE "error trap cleared"
  SET_ERROR_TRAP OFF
END_CASE
CASE "error trap armed"
  SET_ERROR_TRAP 3456h
END_CASE
CASE "error trap with patch location"
  SET_ERROR_TRAP 3456h, 3478h
END_CASE
CASE "path slot"
  SET_PATH_SLOT REGS.R3, B.text
END_CASE
CASE "screen define, rows from the declaration"
  SCREEN_DEFINE FORM
END_CASE
CASE "screen define, rows given"
  SCREEN_DEFINE FORM, 25
END_CASE
CASE "screen scroll, row"
  SCREEN_SCROLL 5
END_CASE
CASE "screen scroll, register"
  SCREEN_SCROLL R3
END_CASE
CASE "display items"
  DISPLAY at(5, 3), highlight, "Hi", var(A), var(A, R3), clear_line, clear_screen, at(R5, 7Fh), raw(2Bh, 24h)
END_CASE
CASE "input"
  INPUT at(0, 1), "Name", var(S)
END_CASE
CASE "poll key without variable"
  POLL_KEY
END_CASE
CASE "poll key with variable"
  POLL_KEY var(A, R14)
END_CASE
CASE "print items"
  PRINT "x", var(B), column(20), column(R3), new_line, new_page
END_CASE
CASE "open with error address"
  OPEN_FILE FILE, 3456h
END_CASE
CASE "create without error address"
  CREATE_FILE FILE
END_CASE
CASE "close"
  CLOSE_FILE FILE
END_CASE
CASE "read record, fields to the line end"
  READ_RECORD FILE, NOPOS, var(A), column(10), var(B), LINE_END
END_CASE
CASE "read record at a record number plus register"
  READ_RECORD RAND, record(5, R3), var(A), LINE_OPEN
END_CASE
CASE "read record at a register"
  READ_RECORD RAND, record(R2), var(A), LINE_OPEN
END_CASE
CASE "read record at a variable's number"
  READ_RECORD RAND, var(N), var(A), LINE_END
END_CASE
CASE "write record"
  WRITE_RECORD FILE, NOPOS, "x", var(A), LINE_END
END_CASE
CASE "write record at a column"
  WRITE_RECORD RAND, record(1), column(40), var(A), LINE_OPEN
END_CASE
CASE "rewrite record keeping a column"
  REWRITE_RECORD FILE, NOPOS, column(4), "y", LINE_OPEN
END_CASE
CASE "end file"
  END_FILE FILE
END_CASE
CASE "lock control, mode only"
  LOCK_CONTROL FILE, 0
END_CASE
CASE "lock control, field"
  LOCK_CONTROL FILE, 2, NOPOS, column(10), "A", "B"
END_CASE
CASE "mark record"
  MARK_RECORD FILE, MARK_RETURN
END_CASE
CASE "chain module, quoted name"
  CHAIN_MODULE "NEXT"
END_CASE
CASE "load module, variable name"
  LOAD_MODULE var(A)
END_CASE
CASE "find key, literal"
  FIND_KEY IDX, "AB"
END_CASE
CASE "find key, next entry with read part"
  FIND_KEY IDX, NEXT_ENTRY, READ, var(A), column(20), var(B), LINE_END
END_CASE
CASE "find key, variable key and receiver"
  FIND_KEY IDX, var(A), var(B)
END_CASE
CASE "find key, receiver and read part"
  FIND_KEY IDX, var(A), var(B), READ, var(A), LINE_OPEN
END_CASE
CASE "append record"
  APPEND_RECORD IDX, "x", var(A), LINE_END
END_CASE
CASE "add key"
  ADD_KEY IDX, "ABC"
END_CASE
CASE "delete current entry"
  DELETE_KEY IDX, CURRENT_ENTRY
END_CASE
CASE "any value opcode"
  VALUE_STATEMENT 7Eh, var(A)
END_CASE
CASE "exit"
  EXIT
END_CASE
CASE "service written byte by byte"
  SERVICE 0B0h, 1, 2
END_CASE

END_MODULE

; expect: CHAIN_MODULE: a module name has 1 to 8 characters
%include "oly.inc"
MODULE
CODE
  CHAIN_MODULE "ABCDEFGHI"
END_MODULE

; Chains to BROKEN, whose statement fails with no trap armed.

%include "oly.inc"

MODULE

CODE
  CHAIN_MODULE "BROKEN"
  EXIT

END_MODULE

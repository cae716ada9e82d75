// The two 32-bit words of the clear value (root constants b0) as the integer
// R and G of the target: clears of k_32_FLOAT and k_32_32_FLOAT targets with
// values that a float clear would round.
.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
.osgn
.element "SV_Target" index=0 sv=0 type=1 reg=0 mask=0x3 rw=0x3
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_output o0.xy
mov o0.xy, CB0[0][0].xyxx
ret
.stat

// The colour of the root constants b0.
.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_output o0.xyzw
mov o0.xyzw, CB0[0][0].xyzw
ret
.stat

// Target 0 gets TEXCOORD0, target 1 TEXCOORD0 times the constants b0.
.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
.element "TEXCOORD" index=0 sv=0 type=3 reg=1 mask=0xF rw=0xF
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "SV_Target" index=1 sv=0 type=3 reg=1 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
mov o0.xyzw, v1.xyzw
mul o1.xyzw, v1.xyzw, CB0[0][0].xyzw
ret
.stat

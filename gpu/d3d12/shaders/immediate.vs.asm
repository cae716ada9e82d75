// The overlay drawer's vertex shader: POSITION in the overlay's coordinate
// space to clip space with b0's inverse coordinate space size s,
// (x s.x 2 - 1, 1 - y s.y 2, 0, 1); TEXCOORD and COLOR passed on.
.isgn
.element "POSITION" index=0 sv=0 type=3 reg=0 mask=0x3 rw=0x3
.element "TEXCOORD" index=0 sv=0 type=3 reg=1 mask=0x3 rw=0x3
.element "COLOR" index=0 sv=0 type=3 reg=2 mask=0xF rw=0xF
.osgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0x3 rw=0xC
.element "COLOR" index=0 sv=0 type=3 reg=1 mask=0xF rw=0x0
.element "SV_Position" index=0 sv=1 type=3 reg=2 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_input v0.xy
dcl_input v1.xy
dcl_input v2.xyzw
dcl_output o0.xy
dcl_output o1.xyzw
dcl_output_siv o2.xyzw, position
dcl_temps 1
mov o0.xy, v1.xyxx
mov o1.xyzw, v2.xyzw
mul r0.xy, v0.xyxx, CB0[0][0].xyxx
mad o2.xy, r0.xyxx, l(2.0, -2.0, 0.0, 0.0), l(-1.0, 1.0, 0.0, 0.0)
mov o2.zw, l(0.0, 0.0, 0.0, 1.0)
ret
.stat

// The depth of draws without a pixel shader into a float24 depth buffer,
// truncated: d = saturate(2 z) with the bits below a 24-bit float's
// precision cleared (max(3, 116 - exponent) of them; 0 below 2^-34), written
// halved as a depth that only lowers the rasterized one.
.isgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "TEXCOORD" index=1 sv=0 type=3 reg=1 mask=0xF rw=0x0
.element "TEXCOORD" index=2 sv=0 type=3 reg=2 mask=0xF rw=0x0
.element "TEXCOORD" index=3 sv=0 type=3 reg=3 mask=0xF rw=0x0
.element "TEXCOORD" index=4 sv=0 type=3 reg=4 mask=0xF rw=0x0
.element "TEXCOORD" index=5 sv=0 type=3 reg=5 mask=0xF rw=0x0
.element "TEXCOORD" index=6 sv=0 type=3 reg=6 mask=0xF rw=0x0
.element "TEXCOORD" index=7 sv=0 type=3 reg=7 mask=0xF rw=0x0
.element "TEXCOORD" index=8 sv=0 type=3 reg=8 mask=0xF rw=0x0
.element "TEXCOORD" index=9 sv=0 type=3 reg=9 mask=0xF rw=0x0
.element "TEXCOORD" index=10 sv=0 type=3 reg=10 mask=0xF rw=0x0
.element "TEXCOORD" index=11 sv=0 type=3 reg=11 mask=0xF rw=0x0
.element "TEXCOORD" index=12 sv=0 type=3 reg=12 mask=0xF rw=0x0
.element "TEXCOORD" index=13 sv=0 type=3 reg=13 mask=0xF rw=0x0
.element "TEXCOORD" index=14 sv=0 type=3 reg=14 mask=0xF rw=0x0
.element "TEXCOORD" index=15 sv=0 type=3 reg=15 mask=0xF rw=0x0
.element "TEXCOORD" index=16 sv=0 type=3 reg=16 mask=0xF rw=0x0
.element "SV_Position" index=0 sv=1 type=3 reg=17 mask=0xF rw=0x4
.osgn
.element "SV_DepthLessEqual" index=0 sv=0 type=3 reg=0xFFFFFFFF mask=0x1 rw=0xE
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps_siv linear noperspective v17.z, position
dcl_output oDepthLE
dcl_temps 1
mul_sat r0.x, v17.z, l(2.0)
uge r0.y, r0.x, l(0x2E800000)
if_nz r0.y
ushr r0.y, r0.x, l(23)
iadd r0.y, l(116), -r0.y
imax r0.y, r0.y, l(3)
bfi r0.x, r0.y, l(0), l(0), r0.x
mul oDepthLE, r0.x, l(0.5)
else
mov oDepthLE, l(0.0)
endif
ret
.stat

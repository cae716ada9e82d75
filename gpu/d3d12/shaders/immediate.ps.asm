// The overlay drawer's pixel shader: t0 sampled with s0 at TEXCOORD, level
// of detail 0, times COLOR.
.isgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0x3 rw=0x3
.element "COLOR" index=0 sv=0 type=3 reg=1 mask=0xF rw=0xF
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_sampler S0[0:0], mode_default, space=0
dcl_resource_texture2d (float,float,float,float) T0[0:0], space=0
dcl_input_ps linear v0.xy
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_temps 1
sample_l r0.xyzw, v0.xyxx, T0[0].xyzw, S0[0], l(0.0)
mul o0.xyzw, r0.xyzw, v1.xyzw
ret
.stat

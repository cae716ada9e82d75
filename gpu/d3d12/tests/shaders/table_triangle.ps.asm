// The table triangle program's pixel shader: t0 (the root signature's
// descriptor table) sampled with s0 (a static sampler) at TEXCOORD.
.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
.element "TEXCOORD" index=0 sv=0 type=3 reg=1 mask=0x3 rw=0x3
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_sampler S0[0:0], mode_default, space=0
dcl_resource_texture2d (float,float,float,float) T0[0:0], space=0
dcl_input_ps linear v1.xy
dcl_output o0.xyzw
sample_l o0.xyzw, v1.xyxx, T0[0].xyzw, S0[0], l(0.0)
ret
.stat

// Resolve downscale: the guest-resolution pixels of a resolve written at a
// raised draw resolution, for reading them back. b0[0] is (scale x, scale y,
// log2 of the bytes per pixel p, the number of 1024-pixel blocks), b0[1].x
// the half-pixel-offset flag; t0 the scaled data from the range's start, u0
// the output, both raw. Group g of 32 x 32 threads covers pixels g * 1024 to
// g * 1024 + 1023; pixel t takes the sample at sub-column c and sub-row r of
// its guest pixel (the centre ones with the half-pixel offset, else 0) from
// the scaled layout, whose 8-byte (1 byte per pixel) or 16-byte units of
// guest data each occupy scale x * scale y units, sub-column by sub-column.
// Pixels of 1 and 2 bytes are gathered into whole words by the thread of the
// word's first pixel.
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][2], immediateIndexed, space=0
dcl_resource_raw T0[0:0], space=0
dcl_uav_raw U0[0:0], space=0
dcl_input vThreadGroupID.x
dcl_input vThreadIDInGroup.xy
dcl_temps 6
dcl_thread_group 32, 32, 1
uge r0.x, vThreadGroupID.x, CB0[0][0].w
if_nz r0.x
ret
endif
// r5.z: the thread t of the group.
imad r5.z, vThreadIDInGroup.y, l(32), vThreadIDInGroup.x
// r0: b, U, j = U / b, the pixel's first byte in the range.
ishl r0.x, l(1), CB0[0][0].z
ieq r0.y, r0.x, l(1)
movc r0.y, r0.y, l(0x8), l(0x10)
udiv r0.z, null, r0.y, r0.x
imad r0.w, vThreadGroupID.x, l(1024), r5.z
imul null, r0.w, r0.w, r0.x
// r1: area, c, r (c = r = 0 without the offset or at 1 x 1).
imul null, r1.x, CB0[0][0].x, CB0[0][0].y
ult r1.y, l(1), r1.x
and r1.y, r1.y, CB0[0][1].x
ushr r2.xy, CB0[0][0].xyxx, l(1, 1, 0, 0)
movc r1.yz, r1.yyyy, r2.xxyx, l(0, 0, 0, 0)
// r4: the pixels gathered by this thread (1, 2 or 1 for 4 and 8 bytes), the
// field mask, the bits per pixel.
ult r2.x, r0.x, l(4)
if_nz r2.x
  // Only the first pixel of each word gathers it.
  ushr r2.y, l(4), CB0[0][0].z
  iadd r2.z, r2.y, l(-1)
  and r2.z, r5.z, r2.z
  if_nz r2.z
    ret
  endif
  mov r4.x, r2.y
  ishl r4.z, r0.x, l(3)
  ishl r4.y, l(1), r4.z
  iadd r4.y, r4.y, l(-1)
else
  mov r4.xyz, l(0x1, 0xFFFFFFFF, 0x20, 0)
endif
// r4.w: ~(b - 1), for the sample's place in its word.
ineg r4.w, r0.x
// r5.x: the gathered word, r5.y the pixel of the loop.
mov r5.xy, l(0, 0, 0, 0)
loop
  uge r2.x, r5.y, r4.x
  breakc_nz r2.x
  // a = the pixel's byte in the range; r2.x = a mod U, r2.y = q.
  imad r2.w, r5.y, r0.x, r0.w
  udiv null, r2.x, r2.w, r0.y
  udiv r2.y, null, r2.x, r0.x
  imad r2.y, r2.y, CB0[0][0].x, r1.y
  // r3.x = (a - a mod U) * area + U * ((q / j) * scale y + r) + (q mod j) * b.
  udiv r3.y, r3.z, r2.y, r0.z
  imad r3.y, r3.y, CB0[0][0].y, r1.z
  imul null, r3.y, r3.y, r0.y
  iadd r3.x, r2.w, -r2.x
  imad r3.x, r3.x, r1.x, r3.y
  imad r3.x, r3.z, r0.x, r3.x
  ult r2.z, r0.x, l(4)
  if_nz r2.z
    and r3.y, r3.x, l(-4)
    ld_raw r3.z, r3.y, T0[0].xxxx
    and r3.w, r3.x, l(3)
    and r3.w, r3.w, r4.w
    ishl r3.w, r3.w, l(3)
    ushr r3.z, r3.z, r3.w
    and r3.z, r3.z, r4.y
    imul null, r3.w, r5.y, r4.z
    ishl r3.z, r3.z, r3.w
    or r5.x, r5.x, r3.z
  else
    ld_raw r3.z, r3.x, T0[0].xxxx
    store_raw U0[0].x, r0.w, r3.z
    ieq r3.w, r0.x, l(8)
    if_nz r3.w
      iadd r3.x, r3.x, l(4)
      ld_raw r3.z, r3.x, T0[0].xxxx
      iadd r3.y, r0.w, l(4)
      store_raw U0[0].x, r3.y, r3.z
    endif
  endif
  iadd r5.y, r5.y, l(1)
endloop
ult r2.z, r0.x, l(4)
if_nz r2.z
  store_raw U0[0].x, r0.w, r5.x
endif
ret
.stat

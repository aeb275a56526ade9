// The width of a near call and return in the hand-written assembly. The
// build's assembler step (platform/dos/toolchain/as) makes the compiler's
// calls and returns 16-bit, so the .S files call with callw and return
// with retw to match; `make dos DOS_NEAR_CALLS=0` builds without the step
// and both sides keep the 32-bit forms.
#pragma once

#if DOS_NEAR_CALLS
#define NEAR_CALL callw
#define NEAR_RET retw
#else
#define NEAR_CALL calll
#define NEAR_RET retl
#endif

// The single definition of every engine entry point's argument list and of
// the output buffer shapes. Engines and Main both compile against it.
#pragma once

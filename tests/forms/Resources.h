#pragma once

// The program's pictures and cursors are compiled into a static library; this pulls them into the test program.
void InitResources();

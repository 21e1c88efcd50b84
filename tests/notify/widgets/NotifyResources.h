#pragma once

// The program's pictures are compiled into an object library; this pulls them into the test program.
void InitNotifyResources();

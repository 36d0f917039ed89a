// Damage a file did to freed heap blocks shows in whatever allocates such a
// block next: in the helper, the next file's trial or its exit. Taking and
// giving back blocks of every small size class after a file's unload makes
// it show while that file is still the one under trial.
#pragma once

void ExerciseAllocator();

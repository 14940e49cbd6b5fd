// Compiles nothing: the target exists to build precompiled headers that other targets reuse.

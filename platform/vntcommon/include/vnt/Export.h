#pragma once
// Common's types keep default visibility, so a module and a library it loads with dlopen share one
// type identity (an exception thrown in the library is caught in the module's main).
#define VNT_API __attribute__((visibility("default")))

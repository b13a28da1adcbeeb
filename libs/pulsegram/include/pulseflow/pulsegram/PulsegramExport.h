#pragma once
/// Marks the members that libpulsegram exports; everything else of its classes is inline, so every
/// module that uses it carries its own copy.

#define PULSEGRAM_EXPORT __attribute__((visibility("default")))

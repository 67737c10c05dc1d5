/*
 * Supplies a constant together with the cstdio needed to print it.
 */
#pragma once
#include <cstdio>
inline constexpr int answer = 1;

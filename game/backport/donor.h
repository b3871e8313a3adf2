// Sequel ROM donor: whether the user's sequel image is verified for a
// feature ("charge" or "slide").
#pragma once

bool bk4_donor_ready(const char* feature);

#pragma once

// Letters and numbers of Unicode 16.0 (general categories Lu, Ll, Lt, Lm, Lo,
// Nd, Nl, No), from the program's own table: Qt's and ICU's tables on the
// target systems are older and would miss the letters added since.
bool is_unicode16_letter_or_number(char32_t code_point);

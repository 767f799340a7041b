// Scene scripts and shaders shared by the view pixel tests and the rview
// acceptance run, so both draw exactly the scene the Python model predicts.
#pragma once

namespace tw {

inline const char *kViewShaderScript =
    "sprites/green\n{\ncull none\n{\nmap $whiteimage\nrgbGen const ( 0 1 0 )\n}\n}\n"
    "beams/red\n{\nsort additive\n{\nmap $whiteimage\nblendfunc add\n}\n}\n"
    "flat\n{\ncull none\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n"
    "mirror\n{\nportal\n{\nmap $whiteimage\nblendfunc GL_ZERO GL_ONE\n}\n}\n";

// A black backdrop far behind everything, so the additive beam shows.
inline const char *kBackdrop =
    "poly flat 4  1000 2000 2000 0 0 0 0 0 255  1000 -2000 2000 0 0 0 0 0 255"
    "  1000 -2000 -2000 0 0 0 0 0 255  1000 2000 -2000 0 0 0 0 0 255\n";

inline const char *kSpriteLine = "sprite 256 0 0 32 0 sprites/green\n";
inline const char *kBeamLine = "beam 200 -50 0 200 50 0 beams/red\n";
// Red, green and blue corners, left of the sprite.
inline const char *kTriangleLine =
    "poly flat 3  300 200 150 0 0 255 0 0 255  300 100 -50 0 0 0 255 0 255  300 250 -100 0 0 0 0 255 255\n";

}  // namespace tw

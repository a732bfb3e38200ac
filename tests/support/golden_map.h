// The map most tests share, as box-map text.
#pragma once

// Two rooms out of each other's sight, joined by an L-shaped corridor with a door; water, lava,
// sky, a platform, an animated texture, three scaled textures and a flickering light.
inline const char* const GOLDEN_MAP = R"(
{
"spawn_class" "world"
"message" "golden"
// room A: 0..256 x 0..256 x 0..128
box -16 -16 -16 272 272 0 floor
box -16 -16 128 272 96 144 ceiling
box -16 192 128 272 272 144 ceiling
box -16 96 128 96 192 144 ceiling
box 192 96 128 272 192 144 ceiling
box 96 96 128 192 192 160 sky1
box -16 -16 0 0 272 128 stone
box -16 -16 0 272 0 128 brick
box -16 256 0 272 272 128 brick
box 256 0 0 272 96 128 stone
box 256 160 0 272 256 128 stone
box 256 96 96 272 160 128 trim
box 32 32 0 128 128 48 *water1
box 0 200 32 8 232 64 +0x
box 0 160 32 8 192 64 +1x
box 0 120 32 8 152 64 +ax
// corridor 1: 256..640 x 96..160 x 0..96
box 256 80 -16 656 176 0 floor
box 256 80 96 656 176 112 ceiling
box 256 80 0 656 96 96 metal
box 256 160 0 576 176 96 metal
box 640 96 0 656 160 96 metal
// corridor 2: 576..640 x 160..512 x 0..96
box 560 160 -16 656 512 0 floor
box 560 160 96 656 512 112 ceiling
box 560 176 0 576 512 96 metal
box 640 160 0 656 512 96 metal
// room B: 512..768 x 512..768 x 0..128
box 496 496 -16 784 784 0 floor
box 496 496 128 784 784 144 ceiling
box 496 496 0 512 784 128 stone
box 768 496 0 784 784 128 stone
box 496 768 0 784 784 128 brick
box 496 496 0 576 512 128 brick
box 640 496 0 784 512 128 brick
box 576 496 96 640 512 128 trim
box 640 640 0 736 736 16 *lava1
box 760 520 32 768 552 64 wood 3.3333333
box 760 580 32 768 612 64 wood 2
box 760 640 32 768 672 64 wood 1.01010101
}
{
"spawn_class" "player_start"
"position" "64 200 24"
}
{
"spawn_class" "light"
"position" "160 160 100"
"light" "300"
}
{
"spawn_class" "light"
"position" "640 700 100"
"light" "250"
"style" "1"
}
{
"spawn_class" "light"
"position" "600 128 80"
"light" "150"
}
{
"spawn_class" "door"
box 400 96 0 416 160 96 door
}
{
"spawn_class" "platform"
box 528 528 0 592 592 16 plat
}
)";

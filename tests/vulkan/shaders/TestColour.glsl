layout(push_constant) uniform Pushed { vec4 colour; } pushed;

// The sign-in forms' inputs sit on white, like the e-mail block.
export const whiteFieldSx = { "& .MuiOutlinedInput-root": { bgcolor: "#FFFFFF" } } as const;

import type { ButtonHTMLAttributes } from "react";

const BASE =
  "inline-flex items-center justify-center gap-2 rounded-lg px-3.5 py-2 text-sm font-medium transition disabled:opacity-40";

const VARIANTS = {
  primary: "bg-ink text-paper hover:opacity-90",
  outline: "border border-ink/80 hover:bg-tint",
  ghost: "hover:bg-tint",
} as const;

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: keyof typeof VARIANTS;
}

export function Button({ variant = "ghost", className, type = "button", ...rest }: ButtonProps) {
  const classes = [BASE, VARIANTS[variant], className].filter(Boolean).join(" ");
  return <button type={type} className={classes} {...rest} />;
}

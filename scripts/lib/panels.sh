# SPDX-License-Identifier: MIT
# The three windows as the programs describe them.
# Part of scripts/lib.sh, which sources it: functions and variables only.

# As the programs describe them, for every script that drives them (the end-to-end tests here and
# under tests/wine, scripts/soak.sh, bench/startup.sh): captions, the client area in pixels
# (designed in twips, 15 to the pixel), where the lamps are and their lit colour.
blue="0,0,255" red="255,0,0" white="255,255,255"

# caption_of NAME: the window's caption.
caption_of() {
    case $1 in
        botones) echo "Control Del Puerto Paralelo: Botones" ;;
        datos) echo "Control del puerto paraleo: Datos" ;;
        efecto) echo "Control del puerto paralelo: Efecto" ;;
        *) echo "unknown program $1" >&2; return 1 ;;
    esac
}

# client_width_of NAME, client_height_of NAME: the client area (below any menu bar), in pixels.
client_width_of() {
    case $1 in botones) echo 498 ;; datos) echo 302 ;; efecto) echo 463 ;; esac
}
client_height_of() {
    case $1 in botones) echo 219 ;; datos) echo 371 ;; efecto) echo 413 ;; esac
}

# lamp_of NAME N: "X Y" of lamp N's centre within the client area.
lamp_of() {
    case $1 in
        botones) echo $((84 + 48 * $2)) 116 ;;
        datos) echo $((232 - 24 * $2)) 232 ;;
        efecto) echo 80 $((264 - 24 * $2)) ;;
    esac
}

# lit_of NAME: the colour of a lit lamp.
lit_of() {
    case $1 in datos) echo "$red" ;; *) echo "$blue" ;; esac
}

# twips_to_pixels TWIPS: rounded to the nearest pixel.
twips_to_pixels() { echo $((($1 + 7) / 15)); }
